# Sourced by the scripts that start Varn. varn_profile DIR [answered] makes DIR a user profile of
# its own (the XDG folders: one program runs per profile) with no start-up scan of plug-in
# folders; with "answered" the usage question is already answered, as for a returning user.
varn_profile() {
  export XDG_CONFIG_HOME="$1/config" XDG_DATA_HOME="$1/data" XDG_CACHE_HOME="$1/cache" XDG_STATE_HOME="$1/state"
  mkdir -p "$XDG_CONFIG_HOME/Varn"
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<PROPERTIES>'
    if [ "${2:-}" = answered ]; then
      echo '  <VALUE name="usageConsentAnsweredAt" val="2026-12-01T10:00:00.000Z"/>'
      echo '  <VALUE name="usageConsentMethod" val="test"/>'
    fi
    echo '  <VALUE name="scanNewPlugInFolders" val="0"/>'
    echo '  <VALUE name="showAISetupAtLaunch" val="0"/>'
    echo '</PROPERTIES>'
  } > "$XDG_CONFIG_HOME/Varn/Varn.settings"
}
