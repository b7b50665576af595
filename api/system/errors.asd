// sprax.errors: the error classes the player's class library raises for the
// conditions the core error classes do not name. Plain classes over Error:
// each constructor hands its message and id to its base, and each class
// initialiser puts the class's name on its prototype (instances keep the
// name Error's constructor gives them).

package sprax.errors {

[cinit(compiled)]
public dynamic class IllegalOperationError extends Error {
    public function IllegalOperationError(message:String = "", id:int = 0);
}

[cinit(compiled)]
public dynamic class IOError extends Error {
    public function IOError(message:String = "", id:int = 0);
}

[cinit(compiled)]
public dynamic class MemoryError extends Error {
    public function MemoryError(message:String = "", id:int = 0);
}

[cinit(compiled)]
public dynamic class EOFError extends IOError {
    public function EOFError(message:String = "", id:int = 0);
}

[cinit(compiled)]
public dynamic class StackOverflowError extends Error {
    public function StackOverflowError(message:String = "", id:int = 0);
}

[cinit(compiled)]
public dynamic class ScriptTimeoutError extends Error {
    public function ScriptTimeoutError(message:String = "", id:int = 0);
}

[cinit(compiled)]
public dynamic class InvalidSWFError extends Error {
    public function InvalidSWFError(message:String = "", id:int = 0);
}

}
