/*
 * Defines the one settings object that the library's functions share.
 */
#include "Zelk32.h"

tGlobalSettings GlobalSettings;
