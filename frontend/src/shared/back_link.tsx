import { Link } from "react-router";

// The way back to the dashboard at the top of a screen. The project form names the dashboard by
// what it lists ("Back to Projects"); every other screen says "Back to Dashboard".
export function BackLink({ text = "Back to Dashboard" }: { text?: string }) {
  return (
    <Link to="/dashboard" className="text-sm text-brand hover:underline">
      <span aria-hidden="true">← </span>
      {text}
    </Link>
  );
}
