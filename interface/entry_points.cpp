// Rovesk's five entry points: the family's frame around the ground's bodies.
#include "interface/component.h"
#include "model/ground.h"

ROVESK_DEFINE_ENTRY_POINTS(rovesk::ground::Model)
