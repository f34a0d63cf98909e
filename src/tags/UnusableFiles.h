#pragma once

#include <string>

#include "context/EngineContext.h"

// The families' share of IEngineContext::ReportUnusableFile: the line at debug level 2 after
// a picture of the stage could not be used, looked up as the stage's loaders look pictures
// up (its files, then the name with each picture extension). Nothing without a stage.
void ReportUnusablePicture(IEngineContext& engine, const std::string& name);
// A jump, call or link whose place cannot be reached: the script error at `block` and, when
// the block names a script file that does not open, the line at debug level 2 that says why.
void ReportPlaceNotFound(IEngineContext& engine, const CScriptBlock& block);
