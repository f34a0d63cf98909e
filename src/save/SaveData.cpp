#include "save/SaveData.h"

#include <algorithm>
#include <any>
#include <memory>

namespace {

bool Matches(const CScriptBlock& entry, const CScriptBlock& block, const CSaveData::MatchKeys& keys) {
    if (entry.name != block.name) return false;
    for (const std::string& key : keys) {
        // A block lacking one of the keys does not match.
        if (!entry.HasParam(key) || !block.HasParam(key)) return false;
        if (entry.GetParam(key) != block.GetParam(key)) return false;
    }
    return true;
}

bool HasPairs(const CScriptBlock& entry, const std::map<std::string, std::string>& match) {
    for (const auto& [key, value] : match)
        if (!entry.HasParam(key) || entry.GetParam(key) != value) return false;
    return true;
}

} // namespace

CSaveData::CSaveData() {
    // Every engine makes its save data; one plug-in serves them all.
    auto& extensions = SerializerExtensions();
    const bool present = std::any_of(extensions.begin(), extensions.end(), [](const auto& extension) {
        return dynamic_cast<const CTweenInfoSerializer*>(extension.get()) != nullptr;
    });
    if (!present) extensions.push_back(std::make_shared<CTweenInfoSerializer>());
}

bool CSaveData::CTweenInfoSerializer::WriteAny(CSerializer& archive, const std::any& value) {
    auto* const* record = std::any_cast<CTextLayer::CTweenInfo*>(&value);
    if (record == nullptr || *record == nullptr) return false;
    (*record)->Serialize(archive);
    return true;
}

bool CSaveData::CTweenInfoSerializer::ReadAny(CSerializer& archive, std::any& value) {
    auto* const* record = std::any_cast<CTextLayer::CTweenInfo*>(&value);
    if (record == nullptr || *record == nullptr) return false;
    (*record)->Deserialize(archive);
    return true;
}

void CSaveData::RecordTag(const CScriptBlock& block, const MatchKeys& matchKeys, bool add) {
    if (!block.HasParam("id")) return;
    BlockList& list = recordedTags[block.GetParam("id")];
    for (auto entry = list.rbegin(); entry != list.rend(); ++entry) {
        if (!Matches(*entry, block, matchKeys)) continue;
        for (const auto& [key, value] : block.params)
            entry->params[key] = value;
        return;
    }
    if (add) list.push_back(block);
}

void CSaveData::RemoveRecordedTag(const std::string& id, const std::string& name,
                                  const std::map<std::string, std::string>& match, bool all) {
    BlockList& list = recordedTags[id];
    for (auto entry = list.rbegin(); entry != list.rend();) {
        if (entry->name != name || !HasPairs(*entry, match)) {
            ++entry;
            continue;
        }
        // Erasing through the reverse iterator's base keeps the scan on the next older one.
        entry = BlockList::reverse_iterator(list.erase(std::next(entry).base()));
        if (!all) return;
    }
}

void CSaveData::StartHistory(const CScriptBlock& block) {
    recordedTags[block.GetParam("id")] = BlockList{block};
}

void CSaveData::AppendToHistory(const CScriptBlock& block) {
    recordedTags[block.GetParam("id")].push_back(block);
}

void CSaveData::DropHistories(const std::vector<std::string>& paths) {
    for (const std::string& path : paths)
        recordedTags.erase(path);
}

void CSaveData::Clear() {
    messageBlocks.clear();
    messageLayerFonts.clear();
    prohibitBlocks.clear();
    pendingProhibitBlocks.clear();
    layoutBlocks.clear();
    pendingLayoutBlocks.clear();
    recordedTags.clear();
    seBlocks.clear();
    bgmPlaying = false;
    bgmBlock = CScriptBlock();
}
