import { Toaster } from "sonner";

export function NotificationArea() {
  return <Toaster position="top-right" theme="dark" richColors closeButton />;
}
