#pragma once

// Symbols the stand-in libraries export; everything else stays hidden so that
// several copies loaded into one test process keep their own state.
#define STANDIN_API extern "C" __attribute__((visibility("default")))
