#pragma once
#include "brevet/output/CPrintServices.h"

// The platform's print dialog service, printer contexts and the calibrations kept in the registry.
CPrintServices PlatformPrintServices();
