#pragma once

#ifdef ZRT_TEST_HOOKS
#include "main/dispatch.h"

#include <string_view>

namespace zrt::shell {

// Test-build commands named "test.<what>" that the end-to-end tests use to reach the bridge:
//   test.echo {value}            resolves with value, from a pool thread
//   test.reject {value}          rejects with value, from a pool thread
//   test.events {event, count}   emits count events {index} from a pool thread, then resolves with count
//   test.dialog {request}        runs one file dialog from a pool thread and resolves with its answer
// False for any other name.
bool handle_test_call(std::string_view name, const Json& args, main::Answer& answer);

}  // namespace zrt::shell
#endif
