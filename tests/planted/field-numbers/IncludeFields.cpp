// Compiled by plant.py against the saved-field lists as they are, and against a copy with a
// number planted twice in each list: the first must compile, the second must not.
#include "core/SavedFields.h"
