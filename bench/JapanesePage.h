#pragma once

// A page of 400 Japanese characters (hiragana, katakana, kanji and punctuation) and a dark
// 1280 x 720 background for the whole-program measurements that show text: the background has
// no channel above 0xC0, so white text is the only near-white on the screen.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "PeerGame.h"
#include "media/Surface.h"

inline constexpr int kPageWidth = 1280;
inline constexpr int kPageHeight = 720;

// The first `count` characters of the passage, as UTF-8.
inline std::string JapanesePage(int count = 400) {
    static constexpr std::string_view kPassage =
        "夏の終わりの夕暮れ、僕は古い図書館の階段を上っていた。窓から差し込む光が、埃の舞う空気を金色に染めて"
        "いる。「こんな時間に誰かいるのかな？」と小さく呟いてみたが、返事はない。棚の間を歩くと、紙魚に食われ"
        "た本の匂いが鼻をくすぐった。奥の閲覧室には、一冊だけ机の上に開かれたままの古文書があった。頁をめくる"
        "たびに、墨の文字がかすかに揺れて見える。まるで誰かが今も書き続けているようだった。「……君も、この本"
        "を探しに来たの？」振り向くと、硝子のような瞳をした少女が立っていた。白いワンピースの裾が、風もないの"
        "に静かに揺れている。僕は言葉を失い、ただ彼女の顔を見つめることしかできなかった。「驚かせてごめんなさ"
        "い。私はずっとここで、約束の人を待っているの」彼女はそう言って微笑んだ。その笑顔はどこか寂しげで、遠"
        "い昔に見た陽炎を思い出させた。外では蜩が鳴き始め、空は茜色から群青へとゆっくり移り変わっていく。僕た"
        "ちの物語は、こうして静かに幕を開けたのだった。明日もまたここへ来よう、と心に決めて、僕は重い扉をそっ"
        "と閉めた。";
    std::string page;
    int taken = 0;
    for (size_t i = 0; i < kPassage.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(kPassage[i]);
        if ((c & 0xC0) != 0x80) {
            if (taken == count) break;
            ++taken;
        }
        page += kPassage[i];
    }
    return page;
}

// A dark opaque gradient.
inline SurfacePtr DarkBackground() { return GradientBackground(kPageWidth, kPageHeight, 0xC0); }
