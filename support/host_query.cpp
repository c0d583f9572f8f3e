/*
 * Four thin wrappers share one helper, which builds the argument block and makes the host call;
 * they differ only in selector and argument, which is 0 except for the instance name.
 */
#include "support/host_query.h"

#include <cstring>

namespace {

int Query(QueryFunc queryFunc, char* buffer, int bufferSize, double selector,
          std::uint64_t argument) {
    // Lives on this stack frame, so the pointer passed to the host is valid only until queryFunc
    // returns.
    QueryArgs args{.selector = selector, .argument = argument};
    return queryFunc(UDM_QUERY_TEXT, buffer, &args, std::int64_t{bufferSize});
}

}  // namespace

int QueryTextOne(QueryFunc queryFunc, char* buffer, int bufferSize) {
    return Query(queryFunc, buffer, bufferSize, 1.0, 0);
}

int QueryTextTwo(QueryFunc queryFunc, char* buffer, int bufferSize) {
    return Query(queryFunc, buffer, bufferSize, 2.0, 0);
}

int QueryTextThree(QueryFunc queryFunc, char* buffer, int bufferSize) {
    return Query(queryFunc, buffer, bufferSize, 3.0, 0);
}

int QueryInstanceName(QueryFunc queryFunc, char* buffer, int bufferSize, MemHandle instance) {
    std::uint64_t argument = 0;
    // Copies the handle's bytes without converting its value; the handle must not be larger than
    // the 8-byte argument.
    std::memcpy(&argument, &instance, sizeof instance);
    return Query(queryFunc, buffer, bufferSize, UDM_SELECT_INSTANCE_NAME, argument);
}
