// A local CA and a server certificate for 127.0.0.1/localhost, made with the
// openssl CLI. They are reused while they exist so a CA bundle handed to a
// program earlier stays valid across restarts on the same data directory.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

export interface Certificates {
  caPath: string;
  key: Buffer;
  cert: Buffer;
  ca: Buffer;
}

function openssl(args: string[], cwd: string): void {
  execFileSync("openssl", args, { cwd, stdio: ["ignore", "ignore", "pipe"] });
}

export function ensureCertificates(dir: string): Certificates {
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  const caPath = join(dir, "ca.pem");
  const keyPath = join(dir, "server.key");
  const certPath = join(dir, "server.pem");
  if (!existsSync(caPath) || !existsSync(keyPath) || !existsSync(certPath)) {
    openssl(["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "3650",
      "-subj", "/CN=Tarnwick devstack CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"], dir);
    openssl(["req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"], dir);
    writeFileSync(join(dir, "server.ext"),
      "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n");
    openssl(["x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out", "server.pem",
      "-days", "825", "-sha256", "-extfile", "server.ext"], dir);
  }
  return { caPath, key: readFileSync(keyPath), cert: readFileSync(certPath), ca: readFileSync(caPath) };
}
