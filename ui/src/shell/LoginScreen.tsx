import { useEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../bridge";
import { canSubmit, LoginForm, type LoginFormState } from "./loginForm";

const PRODUCT = "Orvanta";

export interface LoginScreenProps {
  notice: string;
  onDone(user: unknown): void;
}

export function LoginScreen({ notice, onDone }: LoginScreenProps) {
  const done = useRef(onDone);
  done.current = onDone;
  const [state, setState] = useState<LoginFormState | null>(null);
  const [form] = useState(() => new LoginForm({ invoke, onDone: (user) => done.current(user) }, setState));
  const userField = useRef<HTMLInputElement>(null);
  useEffect(() => {
    userField.current?.focus();
    return () => form.dispose();
  }, [form]);

  const s = state ?? form.state;
  return (
    <div class="gate-screen" data-gate="login">
      <form
        class="gate-card login-card"
        aria-label="登录"
        onSubmit={(e) => {
          e.preventDefault();
          form.submit();
        }}
      >
        <div class="login-brand">
          <span class="logo-tile" aria-hidden="true">
            {PRODUCT[0]}
          </span>
          <div>
            <div class="login-name">{PRODUCT}</div>
            <div class="login-caption">登录后使用</div>
          </div>
        </div>
        {notice !== "" && (
          <p class="gate-notice" role="status">
            {notice}
          </p>
        )}
        <label class="field">
          <span>用户名</span>
          <input
            ref={userField}
            type="text"
            name="username"
            autoComplete="username"
            value={s.username}
            disabled={s.busy}
            onInput={(e) => form.setUsername(e.currentTarget.value)}
          />
        </label>
        <label class="field">
          <span>口令</span>
          <input
            type="password"
            name="password"
            autoComplete="current-password"
            value={s.password}
            disabled={s.busy}
            onInput={(e) => form.setPassword(e.currentTarget.value)}
          />
        </label>
        {s.error !== "" && (
          <p class="gate-error" role="alert">
            {s.error}
          </p>
        )}
        <button type="submit" class="primary" disabled={!canSubmit(s)}>
          {s.busy ? "正在登录…" : "登录"}
        </button>
        <p class="gate-hint">账号由管理员开通；忘记口令请联系管理员重置。每次启动需要重新登录。</p>
      </form>
    </div>
  );
}
