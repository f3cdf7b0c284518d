/*
 * Lists the account commands by name, each bound to its function and argument names, and hands the
 * table out as a span. The table has static storage, so the span never outlives it.
 */
#include "account/account.h"

namespace zrt::account {

namespace {

using services::command;
using services::ExecClass;

const services::Command commands[] = {
    // Account
    command<ExecClass::Blocking, &account_state>("account_state"),
    command<ExecClass::Blocking, &account_login>("account_login", "email", "password"),
    command<ExecClass::Blocking, &account_signup>("account_signup", "email", "password"),
    command<ExecClass::Blocking, &account_recover>("account_recover", "email"),
    command<ExecClass::Blocking, &account_logout>("account_logout"),
};

}  // namespace

std::span<const services::Command> rows() { return commands; }

}  // namespace zrt::account
