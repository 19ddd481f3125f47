#pragma once

// The utility namespace velune::UtilTools, one header per area.
#include "core/util/UtilHooks.h"
#include "core/util/UtilToolsFiles.h"
