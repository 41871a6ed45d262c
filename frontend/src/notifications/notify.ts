import { toast } from "sonner";

export type NoticeKind = "neutral" | "info" | "success" | "error";

export interface Notice {
  kind: NoticeKind;
  title: string;
  description?: string;
  durationMs?: number;
  action?: { label: string; onClick: () => void };
}

export type Notify = (notice: Notice) => void;

const show = {
  neutral: toast,
  info: toast.info,
  success: toast.success,
  error: toast.error,
} satisfies Record<NoticeKind, unknown>;

// Shows a notice in the notification area (top right of the window).
export const notify: Notify = ({ kind, title, description, durationMs, action }) => {
  show[kind](title, { description, duration: durationMs, action });
};
