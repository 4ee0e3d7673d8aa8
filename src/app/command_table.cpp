#include "app/command_table.hpp"

namespace orv::app {

CommandBodies command_table() {
  CommandBodies bodies = CommandBodies::not_built();
  return bodies;
}

}  // namespace orv::app
