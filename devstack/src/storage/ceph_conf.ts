// The ceph.conf of the local single-node cluster. Everything the daemons and
// tools need is in this file under the data directory, never in /etc/ceph.

export interface ClusterIdentity {
  fsid: string;
  monPort: number;
}

// The OSD's BlueStore lives in a sparse file of this size: disk use grows with
// the data actually stored, and memory stays flat however big a benchmark gets.
const BLOCK_FILE_BYTES = 100 * 2 ** 30;
// RGW's STS wants a 16-character key to seal its session tokens: a setting, with a loopback-only
// dev value as the default.
const STS_KEY = process.env.DEVSTACK_STS_KEY || "devstackStsKey16";

// Session tokens (STS) are turned on when asked for: up asks, so the service can hand
// out temporary keys, while the signature tests leave them off, since with STS on
// Ceph 16 answers a bad signature with AccessDenied instead of SignatureDoesNotMatch.
export function cephConf(dataDir: string, cluster: ClusterIdentity, rgwPort: number, sessionTokens: boolean): string {
  return `[global]
fsid = ${cluster.fsid}
mon host = v2:127.0.0.1:${cluster.monPort}
mon initial members = a
public addr = 127.0.0.1
cluster addr = 127.0.0.1
ms bind msgr1 = false
# A dev cluster on loopback: no cephx. Without it the messenger must be told to
# use crc mode, or clients loop on "get_initial_auth_request returned -13".
auth cluster required = none
auth service required = none
auth client required = none
keyring = /dev/null
ms mon client mode = crc
ms mon cluster mode = crc
ms mon service mode = crc
ms client mode = crc
ms cluster mode = crc
ms service mode = crc
# One OSD: one copy of everything, and no health warnings about it.
osd pool default size = 1
osd pool default min size = 1
osd pool default pg num = 8
osd pool default pgp num = 8
osd pool default pg autoscale mode = off
osd crush chooseleaf type = 0
mon allow pool size one = true
mon warn on pool no redundancy = false
mon warn on insecure global id reclaim allowed = false
mon data avail warn = 2
mon data avail crit = 1
# Faster map updates: the gateway creates its pools one by one on first start.
paxos propose interval = 0.1
run dir = ${dataDir}/run
admin socket = ${dataDir}/run/$name.asok
pid file = ${dataDir}/run/$name.pid
log file = ${dataDir}/log/$name.log

[mon]
mon data = ${dataDir}/mon/$id

[osd]
osd data = ${dataDir}/osd/$id
osd objectstore = bluestore
bluestore block create = true
bluestore block size = ${BLOCK_FILE_BYTES}
osd memory target = ${2 ** 30}
# A gateway killed outright leaves its watches behind, and every metadata write
# (making a bucket, say) waits for them to expire: 10 s instead of 30, so they are
# gone before a restarted gateway answers. Live clients ping theirs every 5 s.
osd client watch timeout = 10

[client.rgw]
rgw frontends = beast endpoint=127.0.0.1:${rgwPort}
rgw data = ${dataDir}/rgw
${sessionTokens ? `rgw s3 auth use sts = true\nrgw sts key = ${STS_KEY}\n` : ""}`;
}
