#include "tags/UnusableFiles.h"

#include "media/ImageLoaders.h"
#include "stage/Stage.h"

void ReportUnusablePicture(IEngineContext& engine, const std::string& name) {
    CStage* stage = engine.Stage();
    if (!stage || !engine.LogsAt(2)) return;
    engine.ReportUnusableFile(FileUse::PICTURE, name, stage->Files().get(),
                              stage->ImageLoaders() ? stage->ImageLoaders()->Extensions()
                                                    : std::vector<std::string>());
}
