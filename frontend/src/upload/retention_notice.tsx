import { supportEmail } from "../settings";

export function RetentionNotice() {
  return (
    <p className="rounded-lg border border-amber-700 bg-amber-950/40 p-3 text-sm text-amber-200">
      <strong>File Retention Notice:</strong> Uploaded files will be automatically deleted after 2 weeks. If you need to
      keep your files for longer, please contact our support team at{" "}
      <a href={`mailto:${supportEmail}`} className="underline hover:text-amber-100">
        {supportEmail}
      </a>
    </p>
  );
}
