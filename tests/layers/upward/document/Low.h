#pragma once

// Reaches a layer above through a path written from its own folder.
#include "../ui/High.h"
