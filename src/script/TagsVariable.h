#pragma once

#include <string>

class COrvante;
class CScriptBlock;

// The "system" functions of the variable tag. Each reads its parameters from the block and
// writes its results into the engine's variables under the name the block's "name" gives;
// TagsVariable.cpp holds the table that picks one by its "system" name.


// Text, encoding and digest functions (TagsVariableText.cpp).
void VarLength(COrvante& engine, const CScriptBlock& block);
void VarFind(COrvante& engine, const CScriptBlock& block);
void VarSubstr(COrvante& engine, const CScriptBlock& block);
void VarImplode(COrvante& engine, const CScriptBlock& block);
void VarExplode(COrvante& engine, const CScriptBlock& block);
void VarConvertEncoding(COrvante& engine, const CScriptBlock& block);
void VarToUtf8(COrvante& engine, const CScriptBlock& block);
void VarToSjis(COrvante& engine, const CScriptBlock& block);
void VarCharacterReferenceToUtf8(COrvante& engine, const CScriptBlock& block);
void VarUrlEncode(COrvante& engine, const CScriptBlock& block);
void VarUrlDecode(COrvante& engine, const CScriptBlock& block);
void VarBase64Encode(COrvante& engine, const CScriptBlock& block);
void VarHmacSha1Base64(COrvante& engine, const CScriptBlock& block);

// Time, file and program functions (TagsVariableSystem.cpp).
void VarDate(COrvante& engine, const CScriptBlock& block);
void VarUnixtime(COrvante& engine, const CScriptBlock& block);
void VarOs(COrvante& engine, const CScriptBlock& block);
void VarFileExists(COrvante& engine, const CScriptBlock& block);
void VarFileUpdateTime(COrvante& engine, const CScriptBlock& block);
void VarFileCrc(COrvante& engine, const CScriptBlock& block);
void VarGetExeParameter(COrvante& engine, const CScriptBlock& block);
void VarGetFont(COrvante& engine, const CScriptBlock& block);
