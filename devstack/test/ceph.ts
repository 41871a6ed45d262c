// Ceph on this machine, for the suites that need a real gateway: whether it is there, its daemons, its answers.
import { missingCephBinaries } from "../src/storage/radosgw.js";

const missing = missingCephBinaries();

/** node:test's skip option: the reason when Ceph's programs are missing, else false. */
export const cephSkip = missing.length
  ? `Ceph is not installed (missing ${missing.join(", ")}); apt-get install ceph-mon ceph-osd ceph-common radosgw`
  : false;

/** The program names of the cluster's daemons. */
export const CEPH_DAEMONS = /^(ceph-mon|ceph-osd|radosgw)$/;

/** The Code of an S3 error answer. */
export const errorCode = async (res: Response) => /<Code>([^<]*)<\/Code>/.exec(await res.text())?.[1];
