/*
 * Helpers that report a file the tag families could not use. A picture is reported with the
 * stage's files and its loaders' extensions; a place is reported as a script error plus, when a
 * file is named, that script file with the script extension.
 */
#include "tags/UnusableFiles.h"

#include "media/ImageLoaders.h"
#include "script/ScriptBlock.h"
#include "script/ScriptLibrary.h"
#include "stage/Stage.h"
#include "tags/TagMessages.h"

void ReportUnusablePicture(IEngineContext& engine, const std::string& name) {
    CStage* stage = engine.Stage();
    // Below debug level 2 the report and its extension list are skipped.
    if (!stage || !engine.LogsAt(2)) return;
    engine.ReportUnusableFile(FileUse::PICTURE, name, stage->Files().get(),
                              stage->ImageLoaders() ? stage->ImageLoaders()->Extensions()
                                                    : std::vector<std::string>());
}

void ReportPlaceNotFound(IEngineContext& engine, const CScriptBlock& block) {
    engine.ReportError(block, tag_messages::kPlaceNotFound);
    // A script that opens says nothing more: its label is what is missing.
    const std::string& file = block.GetParam("file");
    if (!file.empty()) engine.ReportUnusableFile(FileUse::SCRIPT, file, nullptr, {kScriptExtension});
}
