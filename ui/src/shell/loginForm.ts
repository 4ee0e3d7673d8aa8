// The login screen's form state and its one submit rule: one `auth_login` per submit, the password
// taken out of the field at once, the user name sent without surrounding white space.

import { normalizeError } from "../bridge";
import { loginErrorText } from "./loginErrorText";

export interface LoginFormState {
  username: string;
  password: string;
  busy: boolean;
  error: string;
}

export const EMPTY_LOGIN_FORM: LoginFormState = { username: "", password: "", busy: false, error: "" };

export function canSubmit(s: LoginFormState): boolean {
  return !s.busy && s.username.trim() !== "" && s.password !== "";
}

export interface LoginFormDeps {
  invoke(cmd: string, args: object): Promise<unknown>;
  onDone(user: unknown): void;
}

export class LoginForm {
  private current: LoginFormState = EMPTY_LOGIN_FORM;
  private alive = true;

  constructor(
    private readonly deps: LoginFormDeps,
    private readonly onChange: (state: LoginFormState) => void,
  ) {}

  get state(): LoginFormState {
    return this.current;
  }

  setUsername(username: string): void {
    this.update({ username });
  }

  setPassword(password: string): void {
    this.update({ password });
  }

  dispose(): void {
    this.alive = false;
  }

  // The busy flag is read here, not from the last drawn form: a second Enter that arrives before
  // the button is redrawn as disabled must not send again.
  submit(): void {
    if (!canSubmit(this.current)) return;
    const password = this.current.password;
    const username = this.current.username.trim();
    this.update({ busy: true, error: "", password: "" });
    this.deps.invoke("auth_login", { username, password }).then(
      (result) => {
        if (!this.alive) return;
        const user = typeof result === "object" && result !== null ? (result as { user?: unknown }).user : undefined;
        this.deps.onDone(user);
        this.update({ busy: false });
      },
      (raw: unknown) => {
        if (!this.alive) return;
        this.update({ busy: false, error: loginErrorText(normalizeError(raw)) });
      },
    );
  }

  private update(patch: Partial<LoginFormState>): void {
    if (!this.alive) return;
    this.current = { ...this.current, ...patch };
    this.onChange(this.current);
  }
}
