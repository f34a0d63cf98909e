#pragma once

// The error texts that several tag families report, in UTF-8; IEngineContext::ReportError shows
// them in the engine's encoding. One text, one name: the families report the same words.
namespace tag_messages {
inline constexpr const char* kFileUnusable = "指定されたファイルは見つからないか、非対応形式です。";
inline constexpr const char* kFileNotFound = "指定されたファイルが見つかりません。";
inline constexpr const char* kLayerNotFound = "指定されたレイヤーが見つかりません。";
inline constexpr const char* kAnimationNotFound = "指定されたアニメーションが見つかりません。";
inline constexpr const char* kBadMode = "modeパラメータが不正です。";
inline constexpr const char* kNoSurface = "このレイヤーにはサーフェイスがありません。";
inline constexpr const char* kCannotCreate = "書き込み先ファイルが作成できません。";
inline constexpr const char* kPlaceNotFound = "指定された場所は見つかりません。";
// A log line (level 1) when the player types into a box what the game's encoding cannot hold.
inline constexpr const char* kUnencodableInput =
    "入力された文字列にはゲームの文字コードで表せない文字が含まれているため、受け付けませんでした。";
} // namespace tag_messages
