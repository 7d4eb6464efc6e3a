// The tool's version, kept in one place.
#include "main/version.hpp"
