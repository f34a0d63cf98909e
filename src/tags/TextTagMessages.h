#pragma once

// The messages of the text tags, in UTF-8 (formats take engine text). Shared by the files of
// CTextTags only.
inline constexpr const char* kUnitTooWideMessage =
    "このシナリオブロックは単体で一行に収まらないため無視されます。(%s)";
inline constexpr const char* kOverflowMessage = "メッセージレイヤーがあふれました。(%s)";
inline constexpr const char* kNoFontPairMessage = "対になるfontタグが見つかりません。";
inline constexpr const char* kNestedRubyMessage = "rubyタグは二重にできません。";
inline constexpr const char* kNoRubyPairMessage = "対になるrubyタグが見つかりません。";
inline constexpr const char* kLayerChangedMessage = "メッセージレイヤーが %s に変更されました。";
inline constexpr const char* kNoChgmsgPairMessage =
    "対になるchgmsgタグが見つかりません。現在のメッセージレイヤーは %s です。";
inline constexpr const char* kStandInFaceMessage =
    "フォント %s はインストールされていないため、代わりに %s で描きます。";
inline constexpr const char* kNoFaceMessage =
    "フォント %s はインストールされておらず、代わりになるフォントもありません。";
