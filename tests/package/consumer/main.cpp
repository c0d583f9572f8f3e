// Uses one function of each support header through the installed package.
#include <cstdio>

#include "interface/records.h"
#include "support/characteristics.h"
#include "support/checks.h"
#include "support/host_query.h"
#include "support/parse.h"

namespace {

// Returns the selector it was given, so the 2 expected in main shows what QueryTextTwo passed on.
int Answer(int, char* buffer, QueryArgs* args, std::int64_t) {
    buffer[0] = '\0';
    return static_cast<int>(args->selector);
}

}  // namespace

int main() {
    char buffer[4];
    // ParseNumber fills parseResult, so it must run first, which && ensures. The comparison is
    // exact: the expected value is the next double above 1500.
    const bool ok = ParseNumber("1.5k") == 1 && parseResult.doubleValue == 1500.0000000000002 &&
                    LinearCharacteristic(3, 2, 1, 5) == 9.0 && LimitToRange(5, 1, 3) == 3.0 &&
                    QueryTextTwo(Answer, buffer, 4) == 2;
    std::puts(ok ? "support package: ok" : "support package: wrong results");
    return ok ? 0 : 1;
}
