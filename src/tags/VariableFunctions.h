#pragma once

#include <string>

class IEngineContext;
class CScriptBlock;
class CSoundTags;

// The "system" functions of the variable tag. Each reads its parameters from the block and
// writes its results into the engine's variables under the name the block's "name" gives;
// VariableTags.cpp holds the table that picks one by its "system" name.

// Text, encoding and digest functions (VariableText.cpp).
void VarLength(IEngineContext& engine, const CScriptBlock& block);
void VarFind(IEngineContext& engine, const CScriptBlock& block);
void VarSubstr(IEngineContext& engine, const CScriptBlock& block);
void VarImplode(IEngineContext& engine, const CScriptBlock& block);
void VarExplode(IEngineContext& engine, const CScriptBlock& block);
void VarConvertEncoding(IEngineContext& engine, const CScriptBlock& block);
void VarToUtf8(IEngineContext& engine, const CScriptBlock& block);
void VarToSjis(IEngineContext& engine, const CScriptBlock& block);
void VarCharacterReferenceToUtf8(IEngineContext& engine, const CScriptBlock& block);
void VarUrlEncode(IEngineContext& engine, const CScriptBlock& block);
void VarUrlDecode(IEngineContext& engine, const CScriptBlock& block);
void VarBase64Encode(IEngineContext& engine, const CScriptBlock& block);
void VarHmacSha1Base64(IEngineContext& engine, const CScriptBlock& block);

// Time, file and program functions (VariableSystem.cpp).
void VarDate(IEngineContext& engine, const CScriptBlock& block);
void VarUnixtime(IEngineContext& engine, const CScriptBlock& block);
void VarOs(IEngineContext& engine, const CScriptBlock& block);
void VarFileExists(IEngineContext& engine, const CScriptBlock& block);
void VarFileUpdateTime(IEngineContext& engine, const CScriptBlock& block);
void VarFileCrc(IEngineContext& engine, const CScriptBlock& block);
void VarGetExeParameter(IEngineContext& engine, const CScriptBlock& block);
void VarGetFont(IEngineContext& engine, const CScriptBlock& block);

// Engine-state queries (VariableEngineState.cpp).
void VarScreenWidth(IEngineContext& engine, const CScriptBlock& block);
void VarScreenHeight(IEngineContext& engine, const CScriptBlock& block);
void VarFullscreen(IEngineContext& engine, const CScriptBlock& block);
void VarMinimize(IEngineContext& engine, const CScriptBlock& block);
void VarMessageLayerWidth(IEngineContext& engine, const CScriptBlock& block);
void VarMessageLayerHeight(IEngineContext& engine, const CScriptBlock& block);
void VarMessageLayerLineWidth(IEngineContext& engine, const CScriptBlock& block);
void VarGetMessageTags(IEngineContext& engine, const CScriptBlock& block);
void VarGetBacklogSize(IEngineContext& engine, const CScriptBlock& block);
void VarGetBacklogTags(IEngineContext& engine, const CScriptBlock& block);
void VarGetLayerInfo(IEngineContext& engine, const CScriptBlock& block);
// The music and the sound-effect channels are the sound family's.
void VarGetSoundInfo(IEngineContext& engine, CSoundTags& sound, const CScriptBlock& block);
