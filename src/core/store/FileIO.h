#pragma once

// The file helpers belong to the platform layer, which uses them too; this include path still leads to them.
#include "platform/files/FileIO.h"
