#pragma once
// The backend's command names, as the page invokes them.

#include <array>
#include <string_view>

namespace orv::app {

inline constexpr std::array<std::string_view, 39> kCommandNames = {
    "auth_login",         "auth_logout",          "auth_status",
    "gw_startup",         "gw_connect",           "gw_capture",
    "live_stats",         "gw_note",              "gw_disconnect",
    "gw_card",            "quota_me",             "resume_submit",
    "resume_poll",        "resume_note",          "resume_versions",
    "resume_version",     "resume_disclosure",    "resume_export",
    "resume_reveal",      "resume_bank_status",   "resume_bank_estimate",
    "resume_bank_start",  "resume_bank_questions", "resume_bank_history",
    "resume_bank_revise", "resume_placeholder_decide", "interview_list",
    "interview_get",      "interview_delete",     "jobchat_list",
    "jobchat_get",        "jobchat_create",       "jobchat_patch",
    "jobchat_delete",     "jobchat_add_hr",       "jobchat_check",
    "jobchat_sent",       "jobchat_compose",      "jobchat_cancel",
};

// Bodies that run on the main thread inside the dispatcher's call; the rest are spawned as tasks.
inline constexpr std::array<std::string_view, 8> kInPlaceCommands = {
    "gw_startup", "gw_capture", "gw_disconnect", "gw_note",
    "live_stats", "resume_note", "resume_reveal", "jobchat_cancel",
};

}  // namespace orv::app
