#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "context/EngineContext.h"
#include "display/OrvanteLayer.h"
#include "tags/TagFamily.h"

class CStage;

// The image layers of the layer tree: "lyc" makes one from a picture or a plain colour,
// "lydel"/"animedel" remove one with everything below it, "lyrename" moves one, "lyprop" sets
// display properties of a layer, the root ("!") or a message layer ("~id"), "lyshader" hands
// a shader source to the renderer, and "anime" builds a frame animation one frame a tag.
//
// Every tag keeps the layer's replay history in the save data in step with the tree: a new
// layer starts a history, a removed one loses its own and its descendants', a moved one takes
// them along, property and frame tags add to it. With `restore` (a saved game being replayed)
// the tree changes the same way and the save data is left alone. While the debugger runs to a
// block (IEngineContext::RunToIndex) no picture is loaded: "lyc" and "anime" "init" put empty
// layers in place and every tag records as in play, so the replay after the run builds the
// real pictures.
//
// Pictures come from the stage's surface manager, one reference each; whatever a tag borrowed
// and did not leave in the tree is handed back at once. Without a stage nothing is changed:
// the tags report what they cannot find. Errors are level-1 script errors; the tag then
// changes and records nothing.
//
// The family has no state of its own: the tree, the registries and the histories it works on
// belong to the stage and the save data, which the engine's reset renews.
class CLayerTags {
public:
    explicit CLayerTags(IEngineContext& engine) : engine(engine) {}

    void AddTags(TagMap& map);

    // The handlers; "lydel" is also what replacing or ending a layer does elsewhere.
    void TagLyc(CScriptBlock& block, bool restore);
    void TagLydel(CScriptBlock& block, bool restore);
    void TagLyrename(CScriptBlock& block, bool restore);
    void TagLyprop(CScriptBlock& block, bool restore);
    void TagLyshader(CScriptBlock& block, bool restore);
    void TagAnime(CScriptBlock& block, bool restore);

private:
    // The picture of "lyc" as a layer with its anchor at the centre; null (reported) when the
    // file, the plain colour or the mask cannot give one.
    LayerPtr BuildPicture(CStage& stage, const CScriptBlock& block);
    // One frame of "anime": picture, mask, centre anchor and the block's display attributes;
    // null (reported) when the file or the mask is missing.
    LayerPtr BuildFrame(CStage& stage, const CScriptBlock& block);
    // The display attributes of the block that only the OpenGL renderer draws, said once per
    // run on the software renderer (IEngineContext::NoteGpuOnlyAsk).
    void NoteGpuOnlyAttributes(const CScriptBlock& block);
    // The properties that only tree nodes and the root take, after the common attributes.
    void ApplyNodeProperties(CStage& stage, COrvanteLayer& node, const CScriptBlock& block);
    // Moves the histories of the moved paths (and the stores of a moved message layer) from
    // `from` to `to`; the histories of the subtree the move replaced go.
    void MoveHistories(CStage& stage, const std::string& from, const std::string& to,
                       const std::vector<std::string>& movedPaths,
                       const std::vector<std::string>& replacedPaths);

    IEngineContext& engine;
};

// Gives the layer the manager's image as its mask, or hands the image back when the layer
// refuses it (not 8-bit, or not the picture's size): a refused mask must not stay borrowed.
void GiveMask(CStage& stage, ILayer& layer, const SurfacePtr& mask);
// Hands back the picture and the mask a layer borrowed from the stage's manager, for a layer
// that never reached the tree.
void HandBackImages(CStage& stage, const ILayer& layer);

// The plain colour of "lyc": without an alpha channel (the top byte forced to FF) when the
// text is six characters, or eight beginning with "0x"/"0X"; with one otherwise. The value is
// read as hexadecimal (strtoul, base 16).
struct SolidColour {
    int32_t format;
    uint32_t value;
};
SolidColour ParseSolidColour(const std::string& text);
