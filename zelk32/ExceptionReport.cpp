#include "Zelk32.h"

// Comes with its own change: for now a report is made nowhere.
void SaveExceptionRecAsXML(tExceptionRec, std::string& fileName) { fileName.clear(); }
