#pragma once

// Pixel edits of a layer's picture, or of every frame of an animation, for the layer tag of
// pixel editing: negative, gray, sepia, colour add and multiply, and drawing another image onto
// the picture with the software blitters. A picture that other layers share through the
// surface manager is first made the edited layer's own. Every edit returns "" or the error
// text in the engine's wording.

#include <cstdint>
#include <functional>
#include <string>

#include "core/ParamMap.h"
#include "display/Layer.h"
#include "media/GraphicsRenderer.h"
#include "media/Surface.h"

class CAnimationLayer;
class COrvanteLayer;
class CSurfaceManager;

using PixelAttributes = CParamMap;

// Applies the operation named by "mode" ("negative", "gray", "sepia", "add", "multiply",
// "blend") to the whole surface. An unknown mode is not an error. "blend" loads its "file"
// through the manager (null: the image is not found).
std::string PixelOperation(const SurfacePtr& surface, const PixelAttributes& attributes,
                           CSurfaceManager* manager);
// The same with the images of the node's own manager.
std::string PixelOperation(const COrvanteLayer& node, const SurfacePtr& surface,
                           const PixelAttributes& attributes);

// The edit of a node, on its fore page: the node's picture, or every frame of an animation
// shown there, first made the node's own so that layers showing the same image keep it.
std::string EditPixels(COrvanteLayer& node, const PixelAttributes& attributes);

// Makes `s` safe to edit in place: gives back the owner's reference to the manager and, when
// another user still holds the image by name, replaces `s` by a private copy (made with the
// renderer) that `setOwnerSurface` hands to the layer. True when no copy could be made.
[[nodiscard]] bool DetachSurface(SurfacePtr& s, CSurfaceManager* manager, IGraphicsRenderer* renderer,
                                 const std::function<void(const SurfacePtr&)>& setOwnerSurface);

// The pixel edit of one layer showing one picture: checks the picture, detaches it and runs
// PixelOperation on it; the layer keeps its mask and is marked changed.
std::string EditLayerPixels(ILayer& layer, const PixelAttributes& attributes, CSurfaceManager* manager,
                            IGraphicsRenderer* renderer);

// The same for every frame of an animation, in time order up to the loop point; a surface
// that several frames show is edited once. Stops at the first frame that fails, leaving the
// frames before it edited.
std::string EditAnimationPixels(CAnimationLayer& animation, const PixelAttributes& attributes,
                                CSurfaceManager* manager, IGraphicsRenderer* renderer);

// The colour of a pixel operation: a 32-bit value read as base-16 text ("0x" accepted),
// independent of the locale, with the alpha byte forced to 255 for a 6-digit text or an
// 8-character text with the "0x" prefix.
uint32_t ParsePixelColor(const std::string& text);
