# Sourced by the scripts: makes `node` on PATH one the web UI can use (>= 20.19),
# and keeps npm from advising to upgrade itself: following that advice
# (npm install -g npm@…) would replace the system's own npm.
export npm_config_update_notifier=false
# When the machine's own node is older (Debian 12's nodejs is 18.x), scripts/setup.sh
# installs a Node 20 build from the npm registry's node-linux-<arch> package, with
# the machine's npm, into the user's cache; this puts that build first on PATH.
tesselog_node_version=20.19.5
tesselog_node_home=${XDG_CACHE_HOME:-$HOME/.cache}/tesselog/node-$tesselog_node_version
tesselog_node_bin=$tesselog_node_home/node_modules/node-linux-$(uname -m | sed 's/x86_64/x64/; s/aarch64/arm64/')/bin

# True when `node` on PATH is new enough for the web UI.
tesselog_node_ok() {
  node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a===20&&b>=19)?0:1)' \
    2>/dev/null
}

if ! tesselog_node_ok && [ -x "$tesselog_node_bin/node" ]; then
  export PATH="$tesselog_node_bin:$PATH"
fi
