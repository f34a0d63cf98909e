#pragma once

// Error texts that several families' tests expect, written out here rather than taken from the
// engine, so that a changed text is caught.

#include <string>

inline const std::string kLayerNotFound = "指定されたレイヤーが見つかりません。";
inline const std::string kFileUnusable = "指定されたファイルは見つからないか、非対応形式です。";
