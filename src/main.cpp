// sv: a local, password-encrypted secret manager.
#include "cmd/cli/main.hpp"
#include "manage/handover.hpp"

int main(int argc, char** argv) { return sv::cmd::Main(argc, argv, sv::manage::HandOver); }
