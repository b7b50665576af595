// sprax.geom.Orientation3D: the names of the rotation forms that
// Matrix3D.decompose and recompose accept.

package sprax.geom {

public final class Orientation3D {
    public static const EULER_ANGLES:String = "eulerAngles";
    public static const AXIS_ANGLE:String = "axisAngle";
    public static const QUATERNION:String = "quaternion";
}

}
