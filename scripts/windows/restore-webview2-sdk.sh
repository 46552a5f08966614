#!/usr/bin/env bash
# Restores the WebView2 SDK from NuGet into build/webview2-sdk/ (once; a second
# run finds it and returns at once). Prints the package folder on success.
#   restore-webview2-sdk.sh [BUILD_DIR]
# Exit status 3 when `dotnet` is not installed, so callers can say they skip
# the WebView2 shell rather than fail.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${1:-$root/build}/webview2-sdk"

# The one version the build is made and tested against.
version=1.0.3719.77
package_dir="$out/packages/microsoft.web.webview2/$version"

if [ -f "$package_dir/build/native/include/WebView2.h" ] &&
  [ -f "$package_dir/build/native/x64/WebView2Loader.dll" ]; then
  echo "$package_dir"
  exit 0
fi

if ! command -v dotnet >/dev/null 2>&1; then
  echo "restore-webview2-sdk.sh: dotnet is not installed" >&2
  exit 3
fi

# A throwaway project whose only job is to name the package; restore needs a
# target framework, nothing is ever built from it.
project="$out/restore"
mkdir -p "$project"
cat >"$project/restore.csproj" <<PROJECT
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>net$(dotnet --version | cut -d. -f1,2)</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageReference Include="Microsoft.Web.WebView2" Version="[$version]" />
  </ItemGroup>
</Project>
PROJECT

export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
echo "restoring Microsoft.Web.WebView2 $version into $out/packages" >&2
dotnet restore "$project/restore.csproj" --packages "$out/packages" >&2

[ -f "$package_dir/build/native/include/WebView2.h" ] || {
  echo "restore-webview2-sdk.sh: the package has no build/native/include/WebView2.h" >&2
  exit 1
}
echo "$package_dir"
