#pragma once

// The error texts of the layer tags, in UTF-8; IEngineContext::ReportError shows them in the
// engine's encoding. Shared by the files of CLayerTags only.
namespace layer_tag_messages {
inline constexpr const char* kFileUnusable = "指定されたファイルは見つからないか、非対応形式です。";
inline constexpr const char* kFileNotFound = "指定されたファイルが見つかりません。";
inline constexpr const char* kLayerNotFound = "指定されたレイヤーが見つかりません。";
inline constexpr const char* kAnimationNotFound = "指定されたアニメーションが見つかりません。";
inline constexpr const char* kBadMode = "modeパラメータが不正です。";
} // namespace layer_tag_messages
