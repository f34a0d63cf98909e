#include "tags/BacklogTags.h"

void CBacklogTags::AddTags(TagMap&) {}

void CBacklogTags::ResetOptions() {
    layerId = "backlog";
    writeDefault = includeFont = true;
    allowed = false;
    hideList.clear();
    indicators.clear();
}
