/*
 * Builds path strings from the test-data macro, plain literals and helper calls, several with
 * parent-directory steps.
 */
#include "../../outside.h"
#include "../fine.h"
const std::string outside = std::string(ORVANTE_TESTDATA_DIR) + "/../../../a.png";
const std::string beside = "../../../outside/testdata/a.png";
const std::string fine = TestImageBytes("../video/clip.ogv") + TestDataPath("sounds/a.wav") + "/../../../etc";
