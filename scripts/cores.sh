#!/usr/bin/env bash
# Prints how many cores this process may use: the processors it may run on (what
# nproc reports), capped by the control group's CPU quota, which nproc does not see.
# A container limited to two cores of a large machine would otherwise get one build
# or test job per core of the machine.
set -euo pipefail
cores=$(nproc)
quota=""
if [ -r /sys/fs/cgroup/cpu.max ]; then
  read -r q period </sys/fs/cgroup/cpu.max
  [ "$q" != max ] && quota="$q $period"
elif [ -r /sys/fs/cgroup/cpu/cpu.cfs_quota_us ] && [ -r /sys/fs/cgroup/cpu/cpu.cfs_period_us ]; then
  q=$(cat /sys/fs/cgroup/cpu/cpu.cfs_quota_us)
  [ "$q" -gt 0 ] && quota="$q $(cat /sys/fs/cgroup/cpu/cpu.cfs_period_us)"
fi
if [ -n "$quota" ]; then
  read -r q period <<<"$quota"
  # A part of a core counts as a whole one.
  allowed=$(((q + period - 1) / period))
  [ "$allowed" -ge 1 ] && [ "$allowed" -lt "$cores" ] && cores=$allowed
fi
echo "$cores"
