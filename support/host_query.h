// Shortcuts for the family's text queries to the host.
//
// Each puts one UDM_QUERY_TEXT query through the QueryFunc it is given (not
// the one UDMInit stored), with a QueryArgs block of its own, and returns the
// QueryFunc's result unchanged: 0 for success, anything else for failure.
// bufferSize reaches the host widened with its sign. They check nothing; after
// a failure the buffer holds whatever the host left in it.
#pragma once

#include "interface/records.h"

int QueryTextOne(QueryFunc queryFunc, char* buffer, int bufferSize);    // selector 1.0
int QueryTextTwo(QueryFunc queryFunc, char* buffer, int bufferSize);    // selector 2.0
int QueryTextThree(QueryFunc queryFunc, char* buffer, int bufferSize);  // selector 3.0

// Selector 4.0 (UDM_SELECT_INSTANCE_NAME); slot 1 carries the 8 bytes of the
// instance's handle as they are.
int QueryInstanceName(QueryFunc queryFunc, char* buffer, int bufferSize, MemHandle instance);
