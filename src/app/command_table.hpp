#pragma once
// Which body serves each command. Bodies not built yet answer "not_implemented".

#include "app/command_bodies.hpp"

namespace orv::app {

CommandBodies command_table();

}  // namespace orv::app
