#include "asr/thread_name.hpp"

#include <pthread.h>

#include <string>

namespace orv::asr {

void name_this_thread(std::string_view name) {
  std::string cut(name.substr(0, kThreadNameMax));
  pthread_setname_np(pthread_self(), cut.c_str());  // a failure only loses the label
}

}  // namespace orv::asr
