/*
 * Turns the argument list (program name excluded) into CliOptions and stops at the first bad
 * argument with a message; a repeated flag simply overwrites its earlier value.
 */
#include "cli/cli_options.hpp"

#include <charconv>

namespace orv::devgw {

Result<CliOptions, std::string> parse_cli(const std::vector<std::string>& args) {
  CliOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the following argument by advancing the loop index, so a flag's value is never read
    // again as a flag; gives nullopt when the flag is the last argument.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (arg == "--port") {
      auto text = value();
      if (!text) return err(std::string("--port needs a number"));
      unsigned port = 0;
      auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), port);
      // Only plain decimal in 0..65535 passes: "80x" fails the end check and "70000" fails the
      // range check.
      if (ec != std::errc() || end != text->data() + text->size() || port > 65535) {
        return err("--port: not a port number: " + *text);
      }
      options.port = static_cast<std::uint16_t>(port);
    } else if (arg == "--config") {
      auto text = value();
      if (!text || text->empty()) return err(std::string("--config needs a file"));
      options.config = *text;
    } else if (arg == "--no-auth") {
      options.no_auth = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else {
      return err("unknown argument: " + arg);
    }
  }
  return options;
}

}  // namespace orv::devgw
