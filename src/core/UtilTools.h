#pragma once

// The utility namespace velune::UtilTools, one header per area.
#include "core/util/UtilHooks.h"
#include "core/util/UtilToolsFiles.h"
#include "core/util/UtilToolsImage.h"
#include "core/util/UtilToolsText.h"
#include "core/text/UtilToolsMarkers.h"
#include "core/crypto/CryptoTools.h"
#include "core/crypto/DeviceTools.h"
#include "core/cloud/CloudTools.h"
