#pragma once

#include <string_view>

namespace zrt::account {

// The hosted backend used when backend.json gives none. The key is the project's public
// anonymous key (it grants only what the backend allows anybody); both are build settings.
inline constexpr std::string_view default_backend_url = "https://xqzbvhnrwkpdlmtyfcge.supabase.co";
inline constexpr std::string_view default_backend_anon_key =
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
    "eyJpc3MiOiJzdXBhYmFzZSIsInJlZiI6InhxemJ2aG5yd2twZGxtdHlmY2dlIiwicm9sZSI6ImFub24iLCJpYXQiOjE3MzM5NjE2MDAsImV4cCI6MjA0OTUzNzYwMH0."
    "J81GfBBICkDu9lmOh7PzLMAO0lzkLAqB8m38VamjU6A";

}  // namespace zrt::account
