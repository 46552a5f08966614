#!/usr/bin/env bash
# run_wixl.sh on sources wixl builds only in part: each must fail and leave no
# package, where wixl alone ends with 0.
#   run_wixl_test.sh RUN_WIXL WORK_DIR
set -uo pipefail
run_wixl=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
printf 'payload' >payload.bin
failures=0

# A package of one file; $1 goes into the product, $2 into the upgrade rules.
source_with() {
  cat <<WXS
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Probe" Manufacturer="Probe" Language="1033" Version="1.0.0"
           UpgradeCode="0F1C4A52-6E0B-4C59-9A55-2D4C61C1B7E3">
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perUser"/>
    <Media Id="1" Cabinet="probe.cab" EmbedCab="yes"/>
    <Upgrade Id="0F1C4A52-6E0B-4C59-9A55-2D4C61C1B7E3">$2</Upgrade>
    $1
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="LocalAppDataFolder">
        <Directory Id="INSTALLDIR" Name="Probe">
          <Component Id="Payload" Guid="*">
            <File Id="Payload" Name="payload.bin" Source="payload.bin" KeyPath="yes"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Complete" Level="1"><ComponentRef Id="Payload"/></Feature>
  </Product>
</Wix>
WXS
}

expect() { # NAME WANTED(ok|fail) PRODUCT-PART UPGRADE-PART
  local name=$1 wanted=$2
  source_with "$3" "$4" >"$name.wxs"
  "$run_wixl" "$name.msi" --arch x64 "$name.wxs" >"$name.out" 2>&1
  local status=$?
  if [ "$wanted" = ok ] && { [ $status -ne 0 ] || [ ! -s "$name.msi" ]; }; then
    echo "FAIL: $name: status $status, expected a package"; cat "$name.out"; failures=$((failures + 1))
  elif [ "$wanted" = fail ] && { [ $status -eq 0 ] || [ -e "$name.msi" ] || [ -e "$name.msi.partial" ]; }; then
    echo "FAIL: $name: status $status, expected a failure and no package"; cat "$name.out"
    failures=$((failures + 1))
  else
    echo "ok: $name ($wanted, status $status)"
  fi
}

whole='<UpgradeVersion Minimum="0.0.0" IncludeMinimum="yes" Maximum="1.0.1" Property="OLDER"/>'
expect whole ok '' "$whole"
# wixl knows no Secure attribute and leaves it out with a GLib warning.
expect unknown_attribute fail '<Property Id="LAUNCHAPPARGS" Secure="yes"/>' "$whole"
# An upgrade row without a minimum version trips an assertion and is dropped.
expect upgrade_without_minimum fail '' '<UpgradeVersion Maximum="1.0.1" Property="OLDER"/>'
expect missing_file fail '<Icon Id="Probe.ico" SourceFile="no-such.ico"/>' "$whole"

[ $failures -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
