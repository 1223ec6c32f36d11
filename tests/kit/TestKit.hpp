#pragma once

// Everything of the capture builder in one include.

#include "Bytes.hpp"
#include "Capture.hpp"
#include "Control.hpp"
#include "Data.hpp"
#include "Elements.hpp"
#include "Frame.hpp"
#include "Management.hpp"
#include "Radiotap.hpp"
